#pragma once
// What a caller that copies texts into and out of its own strings (the Python
// module) uses beside the two entry points: UTF-8 checks and decoding
// (brevitron::text), joining a text's pieces, writing a string in place, and
// the page advice for buffers of several megabytes. The module includes the
// api alone; these are the library's own, offered here so that it needs no
// header of a lower layer.

#include "core/common/huge_pages.hpp"
#include "core/common/join.hpp"
#include "core/common/string_fill.hpp"
#include "core/text/utf8.hpp"
