// Expressions of $(eval ...): any text, with a few variables set.
#include "FuzzSupport.h"

#include "Core/Config/Expression.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_core();
    std::string text(reinterpret_cast<const char *>(data), size); // the evaluator takes a NUL-terminated text
    ExpressionEvaluator evaluator;
    evaluator.set_variable("W", 640);
    evaluator.set_variable("H", 480);
    // Zero lets a short text reach a division by zero, and big lies near the top of the f32 range,
    // so big * 2 already overflows.
    evaluator.set_variable("zero", 0);
    evaluator.set_variable("big", 3e38f);
    // A marker that f32 holds exactly, so the comparison below notices a write by a failed
    // evaluation.
    f32 value = 12345;
    bool ok = evaluator.evaluate(text.c_str(), &value);
    char listing[4096];
    bool has_error = evaluator.error_text(listing, sizeof(listing));
    fuzz::check(ok != has_error, "an error listing exactly when the evaluation fails", text);
    if (!ok)
        fuzz::check(value == 12345, "a failed evaluation leaves the value alone", text);
    return 0;
}
