// What initialisation sets and the layers below it read.
#pragma once

#include <string>

namespace dnnl {
struct engine;
}

namespace tavik {

extern std::string WBASE;  // path prefix of the weight files
extern int PREC;           // of the matrix products: 0 for bf16, 1 for fp32
extern dnnl::engine* ENG;  // the latest CPU engine

}  // namespace tavik
