#include "tests/support/GLTestContext.h"

#include <memory>

namespace zeltest {
namespace {
std::unique_ptr<zelhost::EglContext> g_context;
std::string g_error;
bool g_tried = false;
}  // namespace

zelhost::EglContext* SharedContext() {
    if (!g_tried) {
        g_tried = true;
        auto ctx = std::make_unique<zelhost::EglContext>();
        if (ctx->Create(4, 1)) {
            g_context = std::move(ctx);
        } else {
            g_error = ctx->Error();
        }
    }
    if (g_context && !g_context->IsCurrent()) g_context->MakeCurrent();
    return g_context.get();
}

const std::string& ContextError() { return g_error; }

}  // namespace zeltest
