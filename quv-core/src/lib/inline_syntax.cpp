#include "lib/inline_syntax.h"
