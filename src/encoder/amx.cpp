#include "encoder/amx.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/simd.h"

namespace tavik {

bool request_amx() {
  // Spelled out, since the kernel's installed headers do not have both.
  constexpr long kArchReqXcompPerm = 0x1023;
  constexpr long kXfeatureXtiledata = 18;
  const long result = syscall(SYS_arch_prctl, kArchReqXcompPerm, kXfeatureXtiledata);
  return amx_granted(result == 0 ? 0 : errno);
}

bool amx_granted(int answer) {
  constexpr bool kStandIn = !TAVIK_ENC_REQUIRE_AMX;
  return (answer == 0 || (kStandIn && answer == EOPNOTSUPP)) && has_avx512();
}

}  // namespace tavik
