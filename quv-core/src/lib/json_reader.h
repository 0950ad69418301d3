// The strict JSON reader.
#pragma once
