/* Parses one heading through the installed library and prints the parse output. */
#include <quv.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  const char source[] = "# Title";
  QuvResult result = quv_parse_json((const uint8_t *)source, strlen(source));
  if (result.data == NULL || result.error != NULL) {
    fprintf(stderr, "quv_parse_json failed\n");
    return 1;
  }
  printf("%.*s\n", (int)result.data_len, (const char *)result.data);
  quv_free_buffer(result.data, result.data_len);
  return 0;
}
