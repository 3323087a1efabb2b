// Infix arithmetic over numbers and named variables, for $(eval ...) in CFG text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashTab.h"
#include "Core/Base/Types.h"

// One token of a parsed expression: a value (op 0) or an operator with the
// indices of its operands in the evaluator's node pool.
struct SyntaxTreeNode {
    f32 value;
    char op;
    i32 left;
    i32 right;
    i32 position;
};

class ExpressionEvaluator {
public:
    enum : i32 {
        ErrorNone = 0,
        ErrorMissingOperand = 1,
        ErrorUnmatchedParenthesis = 2,
        ErrorUnknownVariable = 3,
        ErrorUnexpectedCharacter = 4
    };

    ExpressionEvaluator();
    virtual ~ExpressionEvaluator();

    bool set_variable(const char *name, f32 value);
    // True with the value in *out; false leaves *out alone and sets the error.
    bool evaluate(const char *text, f32 *out);
    // "%s\n%s\n%s\n": the error's text, the expression and a caret under the
    // failing position. False when there is no error to show.
    bool error_text(char *buffer, u32 size) const;

    i32 error_code() const { return _error_code; }
    i32 error_position() const { return _error_position; }
    static const char *error_message(i32 code);

protected:
    // The value of a variable the expression names; false when there is none. By
    // default the table set_variable fills; a reader with many variables of its own
    // looks up only those an expression names.
    virtual bool find_variable(const char *name, f32 *value);

private:
    ExpressionEvaluator(const ExpressionEvaluator &) = delete;
    ExpressionEvaluator &operator=(const ExpressionEvaluator &) = delete;

    bool _fail(i32 code, i32 position);
    bool _reduce();
    i32 _add_node(const SyntaxTreeNode &node);

    HashTab<f32, Array> _variables;
    i32 _error_code;
    i32 _error_position;
    const char *_expression;

    // Working storage, kept per evaluator so evaluations never share it.
    Array<SyntaxTreeNode> _operators;
    Array<i32> _operands;
    Array<SyntaxTreeNode> _pool;
};
