// zel_bench [name-substring] [benchmark arguments...]: runs every registered benchmark (or those
// whose name contains the filter) in one headless GL context. "before" figures come from the
// stored figures of the previous recorded run (BenchSupport.h); ZEL_BENCH_SAVE=1 stores this one's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "host/gl/EglContext.h"

namespace zelbench {
std::vector<Bench>& Registry() {
    static std::vector<Bench> benches;
    return benches;
}
}  // namespace zelbench

int main(int argc, char** argv) {
    zelhost::EglContext context;
    if (!context.Create(4, 1)) {
        std::fprintf(stderr, "zel_bench: no OpenGL 4.1 context: %s\n", context.Error().c_str());
        return 1;
    }
    std::printf("renderer: %s\n", context.Renderer().c_str());
    const char* filter = argc > 1 ? argv[1] : "";
    int failures = 0;
    for (const zelbench::Bench& b : zelbench::Registry()) {
        if (*filter && !std::strstr(b.name, filter)) continue;
        std::printf("== %s\n", b.name);
        std::fflush(stdout);
        if (b.run(argc > 2 ? argc - 2 : 0, argc > 2 ? argv + 2 : nullptr) != 0) {
            std::printf("   (could not run)\n");
            ++failures;
        }
    }
    context.Destroy();
    if (std::getenv("ZEL_BENCH_SAVE")) {
        const bool saved = zelbench::Figures::Get().Save();
        std::printf("%s %s\n", saved ? "figures stored in" : "could not write",
                    zelbench::Figures::Get().Path().c_str());
        if (!saved) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
