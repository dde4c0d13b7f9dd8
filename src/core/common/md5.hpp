#pragma once
// MD5 digests. Our own small implementation: the digests name plugin chains and
// fingerprints of repeated text, and linking a cryptography library only for
// them cost every process several milliseconds at load time.

#include <string>
#include <string_view>

namespace brevitron {

// The 32 lowercase hexadecimal digits of the MD5 digest of `data`.
std::string md5_hex(std::string_view data);

}  // namespace brevitron
