// IR values as tests compare and print them: the value read back from the JSON text it is
// written as, in which a compact span is the object {"endByte","startByte"} it stands for.
#pragma once

#include "ir/ir.h"
#include "ir/json_writer.h"

namespace quv {

inline Json as_written(const Json& value) { return Json::parse(to_json_text(value)); }

}  // namespace quv
