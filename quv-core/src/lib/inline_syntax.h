// QUV inline syntax inside one text: ruby, tcy, boten, line breaks and bracket macros.
#pragma once

#include "lib/ir.h"

namespace quv {}  // namespace quv
