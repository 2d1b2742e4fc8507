#include "tests/support/GLStateSnapshot.h"

namespace zelhost {

void PrintTo(const GLNameCounts& counts, std::ostream* os) { *os << counts.ToString(); }

}  // namespace zelhost
