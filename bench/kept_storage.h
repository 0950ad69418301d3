// What the library keeps between operations, given back before a measurement that must hold
// all the memory a call uses or start from memory returned to the system.
#pragma once

#include "export/zip_writer.h"
#include "ir/json_arena.h"

#include <markdown/markdown.h>

// The calling thread's JSON arena and Markdown block storage, and the archives' deflate streams.
inline void release_kept_storage() {
  quv::json_arena::release_kept();
  markdown::release_thread_storage();
  quv::ZipWriter::release_kept_streams();
}
