#pragma once

namespace tavik {

// Asks the kernel for permission to use AMX tile data. True if the library may run.
bool request_amx();

// Judges the kernel's answer, 0 or an errno. A processor without AMX has no tile data to ask for:
// unless the library is built with TAVIK_ENC_REQUIRE_AMX, that answer counts as granted and oneDNN
// runs on AVX-512. Without AVX-512 no answer does.
bool amx_granted(int answer);

}  // namespace tavik
