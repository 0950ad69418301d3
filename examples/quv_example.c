/* quv-example OPERATION FILE: runs one operation of the C interface on the QUV source in
 * FILE and writes the result to standard output (the error message to standard error).
 *
 * Operations: parse (the parse output JSON), parse-with-comments (comment nodes kept). */
#include <quv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *read_file(const char *path, size_t *len) {
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  size_t capacity = 1 << 16, size = 0;
  unsigned char *data = malloc(capacity);
  size_t got;
  while (data && (got = fread(data + size, 1, capacity - size, file)) > 0) {
    size += got;
    if (size == capacity) {
      unsigned char *grown = realloc(data, capacity *= 2);
      if (!grown) free(data);
      data = grown;
    }
  }
  fclose(file);
  *len = size;
  return data;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s parse|parse-with-comments FILE\n", argv[0]);
    return 2;
  }
  size_t len = 0;
  unsigned char *source = read_file(argv[2], &len);
  if (!source) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  QuvResult result;
  if (strcmp(argv[1], "parse") == 0) {
    result = quv_parse_json(source, len);
  } else if (strcmp(argv[1], "parse-with-comments") == 0) {
    static const char options[] = "{\"includeComments\":true}";
    result = quv_parse_json_with_options(source, len, (const unsigned char *)options, strlen(options));
  } else {
    fprintf(stderr, "unknown operation: %s\n", argv[1]);
    free(source);
    return 2;
  }
  free(source);
  if (result.error) {
    fprintf(stderr, "%.*s\n", (int)result.error_len, (const char *)result.error);
    quv_free_buffer(result.error, result.error_len);
    return 1;
  }
  fwrite(result.data, 1, result.data_len, stdout);
  putchar('\n');
  quv_free_buffer(result.data, result.data_len);
  return 0;
}
