#pragma once
// Readable failure messages for the cloud log plugin's record types.

#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <ostream>

namespace brevitron {

inline void PrintTo(const CloudRecord& r, std::ostream* os) {
  *os << "{provider=" << r.provider << " time=" << r.time << " message=" << r.message
      << " source=" << (r.source ? *r.source : "<none>") << " level=" << (r.level ? *r.level : "<none>") << "}";
}

}  // namespace brevitron
