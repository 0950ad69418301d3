/* The C interface seen from a C caller linked against the installed library. */
#include <quv.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts failed checks; checking continues after a failure, so one run reports every failure. */
static int failures = 0;

static void check(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* A null pointer never matches, even against an empty expected string. The length must equal
   strlen, so a longer buffer that merely starts the same fails. */
static int bytes_equal(const uint8_t *ptr, size_t len, const char *expected) {
  return ptr != NULL && len == strlen(expected) && memcmp(ptr, expected, len) == 0;
}

/* The result must be an error with exactly this message, and no data. */
static void expect_error(QuvResult r, const char *message, const char *what) {
  check(r.data == NULL && r.data_len == 0, what);
  check(bytes_equal(r.error, r.error_len, message), what);
  /* On a wrong message the received bytes are printed with a bound of error_len, since the buffer
     has no terminating NUL. */
  if (r.error && !bytes_equal(r.error, r.error_len, message))
    fprintf(stderr, "  got: %.*s\n", (int)r.error_len, (const char *)r.error);
  /* Only the error buffer is released, because the data fields were checked to be empty. */
  quv_free_buffer(r.error, r.error_len);
}

/* The result must be data that starts with this prefix, and no error. */
static void expect_data_prefix(QuvResult r, const char *prefix, const char *what) {
  check(r.error == NULL && r.error_len == 0, what);
  check(r.data != NULL && r.data_len >= strlen(prefix) && memcmp(r.data, prefix, strlen(prefix)) == 0,
        what);
  quv_free_buffer(r.data, r.data_len);
}

/* Casts a string literal to the byte pointer type the interface takes. */
#define U(s) ((const uint8_t *)(s))

/* The parse of an empty source: an empty document with no children and no diagnostics, at
   irVersion 1.0 since comments are not kept. */
static const char EMPTY_OUTPUT[] =
    "{\"irVersion\":\"1.0\",\"syntaxVersion\":\"2.1\",\"capabilities\":{\"quv\":true,"
    "\"commonMark\":true,\"gfm\":true,\"frontMatter\":true,\"sourceSpans\":true},"
    "\"document\":{\"span\":{\"startByte\":0,\"endByte\":0},\"children\":[]},\"diagnostics\":[]}";

/* Concurrent calls: every thread runs each export on the same source and must get the bytes
 * that a call on the main thread got. */
static const char THREADED_SOURCE[] =
    "---\ntitle: T\nwriting-mode: vertical\n---\n# \xe9\xa1\x8c\n\n\xef\xbd\x9c\xe6\xbc\xa2\xe5\xad\x97"
    "\xe3\x80\x8a\xe3\x81\x8b\xe3\x82\x93\xe3\x81\x98\xe3\x80\x8b <!-- c -->[^1]\n\n- a\n- b\n\n[^1]: note\n";
/* EPUB is not in this list; below, its output is only checked for success. */
static QuvResult (*const THREADED_EXPORTS[])(const uint8_t *, size_t) = {
    quv_parse_json, quv_render_html, quv_render_text, quv_serialize_quv, quv_render_docx};
#define THREADED_COUNT (sizeof THREADED_EXPORTS / sizeof *THREADED_EXPORTS)
/* Filled once on the main thread before any thread starts, and afterwards only read by the
   threads. */
static QuvResult threaded_expected[THREADED_COUNT];

static void *threaded_calls(void *mismatches) {
  for (int round = 0; round < 10; ++round)
    for (size_t i = 0; i < THREADED_COUNT; ++i) {
      QuvResult r = THREADED_EXPORTS[i](U(THREADED_SOURCE), strlen(THREADED_SOURCE));
      /* A result with an error or a different length counts as a mismatch before any bytes are
         compared. */
      if (r.error != NULL || r.data_len != threaded_expected[i].data_len ||
          memcmp(r.data, threaded_expected[i].data, r.data_len) != 0)
        ++*(int *)mismatches;
      quv_free_buffer(r.data, r.data_len);
      quv_free_buffer(r.error, r.error_len);
      /* Each inner pass also renders EPUB, and counts only an error without comparing bytes. */
      r = quv_render_epub(U(THREADED_SOURCE), strlen(THREADED_SOURCE));
      if (r.error != NULL) ++*(int *)mismatches;
      quv_free_buffer(r.data, r.data_len);
    }
  return NULL;
}

static void check_concurrent_calls(void) {
  for (size_t i = 0; i < THREADED_COUNT; ++i)
    threaded_expected[i] = THREADED_EXPORTS[i](U(THREADED_SOURCE), strlen(THREADED_SOURCE));
  enum { THREADS = 4 };
  pthread_t threads[THREADS];
  /* Each thread writes only its own counter, so the counters need no locking. */
  int mismatches[THREADS] = {0};
  for (int t = 0; t < THREADS; ++t)
    check(pthread_create(&threads[t], NULL, threaded_calls, &mismatches[t]) == 0, "thread start");
  for (int t = 0; t < THREADS; ++t) {
    pthread_join(threads[t], NULL);
    /* A counter is read only after pthread_join, which orders the thread's writes before this
       read. */
    check(mismatches[t] == 0, "concurrent calls give the same bytes");
  }
  /* The main thread's results are released only after every thread has finished comparing against
     them. */
  for (size_t i = 0; i < THREADED_COUNT; ++i)
    quv_free_buffer(threaded_expected[i].data, threaded_expected[i].data_len);
}

int main(void) {
  QuvResult r = quv_parse_json(NULL, 0);
  /* A null pointer with length 0 is the empty source, and it parses successfully. */
  check(r.error == NULL && bytes_equal(r.data, r.data_len, EMPTY_OUTPUT), "null source, length 0");
  quv_free_buffer(r.data, r.data_len);

  /* A non-null pointer with length 0 is never read. */
  r = quv_parse_json((const uint8_t *)(uintptr_t)1, 0);
  /* The output matches the null-pointer case, because the length alone decides whether the pointer
     is read. */
  check(r.error == NULL && bytes_equal(r.data, r.data_len, EMPTY_OUTPUT), "dangling pointer, length 0");
  quv_free_buffer(r.data, r.data_len);

  /* A null pointer with any nonzero length is refused before any byte is read. */
  expect_error(quv_parse_json(NULL, 1), "QUV source pointer is null", "null source, length 1");
  expect_error(quv_parse_json(NULL, 5), "QUV source pointer is null", "null source, length 5");
  expect_error(quv_parse_json(U("a\xff"), 2), "QUV source must be valid UTF-8", "byte FF");
  expect_error(quv_parse_json(U("\xe3\x81"), 2), "QUV source must be valid UTF-8", "truncated sequence");
  expect_error(quv_parse_json(U("\xed\xa0\x80"), 3), "QUV source must be valid UTF-8", "surrogate");
  expect_error(quv_parse_json(U("\xc0\xaf"), 2), "QUV source must be valid UTF-8", "overlong");
  /* A text of 2 GiB or more is refused by its length, before any byte of it is read. */
  expect_error(quv_parse_json(U("a"), (size_t)1 << 31), "QUV source must be shorter than 2 GiB", "2 GiB source");
  /* The buffer holds one byte while the length claims 4 GiB; the length check fails first, so
     nothing past that byte is read. */
  expect_error(quv_parse_json_with_options(U("a"), 1, U("{}"), (size_t)1 << 32), "parse options must be shorter than 2 GiB",
               "4 GiB options");

  /* NUL bytes are ordinary text. */
  expect_data_prefix(quv_parse_json(U("a\0b"), 3), "{\"irVersion\":\"1.0\"", "embedded NUL");

  /* The source is checked before the options. */
  expect_error(quv_parse_json_with_options(U("\xff"), 1, U("\xff"), 1), "QUV source must be valid UTF-8",
               "source fault reported first");
  /* With a valid source, the options argument is the one reported for its null pointer. */
  expect_error(quv_parse_json_with_options(U("a"), 1, NULL, 3), "parse options pointer is null",
               "null options");
  expect_error(quv_parse_json_with_options(U("a"), 1, U("\xfe"), 1), "parse options must be valid UTF-8",
               "invalid options bytes");

  /* Options: "{}" and "[]" give the plain output, "[true]" keeps comments. */
  QuvResult plain = quv_parse_json(U("a <!-- c --> b"), 14);
  /* Each of these reads as includeComments false, so the output must equal quv_parse_json's output
     byte for byte. */
  const char *same_as_plain[] = {"{}", "[]", " { \"includeComments\" : false } ", "[false]"};
  for (size_t i = 0; i < sizeof same_as_plain / sizeof *same_as_plain; ++i) {
    r = quv_parse_json_with_options(U("a <!-- c --> b"), 14, U(same_as_plain[i]), strlen(same_as_plain[i]));
    check(r.error == NULL && r.data_len == plain.data_len && memcmp(r.data, plain.data, r.data_len) == 0,
          same_as_plain[i]);
    quv_free_buffer(r.data, r.data_len);
  }
  quv_free_buffer(plain.data, plain.data_len);
  /* Keeping comments changes the irVersion the output starts with, from 1.0 to 1.1. */
  expect_data_prefix(quv_parse_json_with_options(U("a"), 1, U("[true]"), 6), "{\"irVersion\":\"1.1\"", "[true]");
  expect_data_prefix(quv_parse_json_with_options(U("a"), 1, U("{\"includeComments\":true}"), 24),
                     "{\"irVersion\":\"1.1\"", "includeComments true");

  /* Empty options are a read error rather than a default, whether or not the pointer is null. */
  expect_error(quv_parse_json_with_options(U("a"), 1, U(""), 0), "EOF while parsing a value at line 1 column 0",
               "empty options");
  expect_error(quv_parse_json_with_options(U("a"), 1, NULL, 0), "EOF while parsing a value at line 1 column 0",
               "null options, length 0");
  /* The reader's messages come through unchanged, with their line and column. */
  expect_error(quv_parse_json_with_options(U("a"), 1, U("{\"includeComments\":1}"), 21),
               "invalid type: integer `1`, expected a boolean at line 1 column 20", "number for the flag");
  expect_error(quv_parse_json_with_options(U("a"), 1, U("{\"include_comments\":true}"), 25),
               "unknown field `include_comments`, expected `includeComments` at line 1 column 19", "unknown key");

  /* The single-source exports share the source check and give their output as data. */
  struct {
    QuvResult (*export_function)(const uint8_t *, size_t);
    const char *name;
    const char *prefix; /* of the output for the source "a" */
  } sources[] = {
      {quv_render_html, "quv_render_html", "<!DOCTYPE html><html lang=\"ja\"><head>"},
      {quv_render_text, "quv_render_text", "a\n"},
      {quv_serialize_quv, "quv_serialize_quv", "a"},
      {quv_render_epub, "quv_render_epub", "PK\x03\x04"},
      {quv_render_docx, "quv_render_docx", "PK\x03\x04"},
  };
  for (size_t i = 0; i < sizeof sources / sizeof *sources; ++i) {
    const char *name = sources[i].name;
    expect_data_prefix(sources[i].export_function(U("a"), 1), sources[i].prefix, name);
    /* A null pointer with length 2 gives the same null-pointer message from every export. */
    expect_error(sources[i].export_function(NULL, 2), "QUV source pointer is null", name);
    expect_error(sources[i].export_function(U("\xe3\x81"), 2), "QUV source must be valid UTF-8", name);
  }
  /* The EPUB archive opens with its stored media type entry, byte for byte. */
  r = quv_render_epub(U("a"), 1);
  /* A ZIP local file header has 30 fixed bytes before the entry name. The 8-byte name "mimetype"
     and its stored 20-byte content therefore fill bytes 30 to 57, and data_len above 58 leaves
     room for them. */
  check(r.error == NULL && r.data_len > 58 && memcmp(r.data + 30, "mimetypeapplication/epub+zip", 28) == 0,
        "EPUB media type first");
  quv_free_buffer(r.data, r.data_len);

  /* An empty output is a success of all zeros. */
  r = quv_render_text(NULL, 0);
  /* The text of an empty source is empty, so the result holds no buffer and needs no release. */
  check(r.data == NULL && r.data_len == 0 && r.error == NULL && r.error_len == 0, "empty plain text");
  r = quv_serialize_quv(U(""), 0);
  check(r.data == NULL && r.data_len == 0 && r.error == NULL && r.error_len == 0, "empty QUV source");

  /* Text formats: the name is exact; it is looked up after every argument converted. */
  r = quv_render_text_format(U("a"), 1, U("txt"), 3, NULL, 0);
  /* The prefix pointer is null, which is accepted because its length is 0. */
  check(r.error == NULL && bytes_equal(r.data, r.data_len, "a"), "txt with a null empty prefix");
  quv_free_buffer(r.data, r.data_len);
  r = quv_render_text_format(U("a"), 1, U("aozora"), 6, U("\xe3\x80\x80"), 3);
  /* The three prefix bytes go before the paragraph line. */
  check(r.error == NULL && bytes_equal(r.data, r.data_len, "\xe3\x80\x80" "a"), "aozora with a prefix");
  quv_free_buffer(r.data, r.data_len);
  /* The lookup is case-sensitive, so "TXT" fails where "txt" succeeds. */
  expect_error(quv_render_text_format(U("a"), 1, U("TXT"), 3, U(""), 0), "Unsupported text format: TXT",
               "format name in capitals");
  /* The name comes back as passed, NUL byte included. */
  r = quv_render_text_format(U("a"), 1, U("txt\0"), 4, U(""), 0);
  /* 29 bytes: the 25-byte "Unsupported text format: " plus the 4-byte name with its NUL. */
  check(r.data == NULL && r.error_len == 29 && memcmp(r.error, "Unsupported text format: txt\0", 29) == 0,
        "format name with a trailing NUL");
  quv_free_buffer(r.error, r.error_len);
  /* The format and prefix pointers are null with length 1, but the source fails first, so they are
     never examined. */
  expect_error(quv_render_text_format(U("\xff"), 1, NULL, 1, NULL, 1), "QUV source must be valid UTF-8",
               "source checked first");
  expect_error(quv_render_text_format(U("a"), 1, NULL, 1, NULL, 1), "QUV text format pointer is null",
               "null format");
  /* "bogus" is no format, yet the prefix error wins because the name is looked up only after all
     three texts convert. */
  expect_error(quv_render_text_format(U("a"), 1, U("bogus"), 5, U("\xff"), 1),
               "QUV text indent prefix must be valid UTF-8", "prefix fault before the format name");
  r = quv_render_text_format(NULL, 0, U("note"), 4, NULL, 0);
  /* An empty source gives empty note output, again a success with no buffers. */
  check(r.data == NULL && r.data_len == 0 && r.error == NULL && r.error_len == 0, "empty note text");

  /* Warichu layout: the nodes are named like a source; the reader's messages pass through. */
  const char *nodes = "[{\"type\":\"text\",\"value\":\"ab\"}]";
  /* Both capacities are 2; the output is the JSON array of fragments, each beginning with its
     lines. */
  expect_data_prefix(quv_layout_warichu_json(U(nodes), strlen(nodes), U("[2,2]"), 5), "[{\"lines\":",
                     "warichu layout");
  expect_error(quv_layout_warichu_json(NULL, 2, U("[2,2]"), 5), "QUV source pointer is null", "null nodes");
  expect_error(quv_layout_warichu_json(U("[]"), 2, U("\xc0\xaf"), 2), "warichu options must be valid UTF-8",
               "options not UTF-8");
  /* An unclosed nodes array gives the reader's own message, position included. */
  expect_error(quv_layout_warichu_json(U("["), 1, U("{}"), 2), "EOF while parsing a list at line 1 column 1",
               "unclosed nodes array");

  /* Four threads run the exports at once, and their results are compared against results taken on
     this thread first. */
  check_concurrent_calls();

  /* Releasing nothing is harmless. */
  quv_free_buffer(NULL, 0);
  /* A null pointer with a nonzero length is ignored as well. */
  quv_free_buffer(NULL, 7);

  /* Any failed check makes the exit status 1. */
  if (failures) {
    fprintf(stderr, "%d failure(s)\n", failures);
    return 1;
  }
  puts("c_api_test: all checks passed");
  return 0;
}
