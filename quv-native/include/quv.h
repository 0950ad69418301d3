/* The QUV conversion library: C interface.
 *
 * Every text argument is a pointer and a length in bytes (UTF-8, no terminating NUL
 * needed). Every call returns a QuvResult: on success `data`/`data_len` hold the output
 * (null and 0 when the output is empty), on failure `error`/`error_len` hold the message.
 * Release every non-null buffer with quv_free_buffer and the length received. Calls keep no
 * state and may run on any thread at the same time.
 */
#ifndef QUV_H
#define QUV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUV_BUILDING_LIBRARY)
#define QUV_EXPORT __attribute__((visibility("default")))
#else
#define QUV_EXPORT
#endif

typedef struct QuvResult {
  uint8_t *data;
  size_t data_len;
  uint8_t *error;
  size_t error_len;
} QuvResult;

/* Releases a buffer handed out in a QuvResult; does nothing for null or length 0. */
QUV_EXPORT void quv_free_buffer(uint8_t *ptr, size_t len);

/* The parse output JSON of the source, without comment nodes. */
QUV_EXPORT QuvResult quv_parse_json(const uint8_t *source, size_t source_len);

/* The parse output JSON with options: {"includeComments":true} or [true] keeps comments. */
QUV_EXPORT QuvResult quv_parse_json_with_options(const uint8_t *source, size_t source_len,
                                                 const uint8_t *options, size_t options_len);

/* The HTML document of the source. */
QUV_EXPORT QuvResult quv_render_html(const uint8_t *source, size_t source_len);

/* The plain text of the source. */
QUV_EXPORT QuvResult quv_render_text(const uint8_t *source, size_t source_len);

/* The source written back as normalized QUV source, comments kept. */
QUV_EXPORT QuvResult quv_serialize_quv(const uint8_t *source, size_t source_len);

/* The source in a platform text format: "txt", "txt-ruby", "narou", "kakuyomu", "aozora" or
 * "note" (exact, case-sensitive). `indent_prefix` goes before every paragraph line. Any
 * other format name fails with "Unsupported text format: " and the name. */
QUV_EXPORT QuvResult quv_render_text_format(const uint8_t *source, size_t source_len,
                                            const uint8_t *format, size_t format_len,
                                            const uint8_t *indent_prefix, size_t indent_prefix_len);

/* The EPUB 3 archive bytes of the source, or the export's error message. */
QUV_EXPORT QuvResult quv_render_epub(const uint8_t *source, size_t source_len);

/* The DOCX archive bytes of the source, or the export's error message. */
QUV_EXPORT QuvResult quv_render_docx(const uint8_t *source, size_t source_len);

/* Warichu layout: `nodes` a JSON array of inline IR nodes, `options`
 * {"firstCapacity":N,"continuationCapacity":M} or [N,M]; the fragments as JSON, or the JSON
 * reader's message. */
QUV_EXPORT QuvResult quv_layout_warichu_json(const uint8_t *nodes, size_t nodes_len,
                                             const uint8_t *options, size_t options_len);

#ifdef __cplusplus
}
#endif

#endif /* QUV_H */
