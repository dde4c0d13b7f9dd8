#pragma once
// MD5 digests, behind one header so that no OpenSSL type reaches the rest of the code.

#include <string>
#include <string_view>

namespace brevitron {

// The 32 lowercase hexadecimal digits of the MD5 digest of `data`.
std::string md5_hex(std::string_view data);

}  // namespace brevitron
