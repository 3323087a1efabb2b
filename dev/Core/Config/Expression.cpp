// Expression evaluator: operator precedence with an operator and an operand stack.
// Each operator is computed as it is reduced, so nothing recurses however long or
// deeply parenthesised the text is.
#include "Core/Config/Expression.h"

#include "Core/Containers/ArrayRoom.h"
#include "Core/Base/Assert.h"
#include "Core/Text/Hash.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Computes an arithmetic text in one pass from left to right. evaluate stores each number or
// variable as a node in a pool and puts its index on the operand stack, while operators wait on
// their own stack until a following operator, a closing parenthesis or the end of the text lets
// _reduce compute them. Each result becomes a new node that holds the indices of its two operands.
// A failure goes through _fail, which records the code and position that error_text later prints.
int precedence(char op) {
    switch (op) {
    case '*':
    case '/':
        return 2;
    case '+':
    case '-':
        return 1;
    default:
        return 0; // '('
    }
}

f32 apply(char op, f32 a, f32 b) {
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
    }
}

inline bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }
inline bool is_alnum(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

} // namespace

ExpressionEvaluator::ExpressionEvaluator()
    : _variables(mem_tmp()), _error_code(ErrorNone), _error_position(0), _expression(""), _operators(mem_tmp()),
      _operands(mem_tmp()), _pool(mem_tmp()) {}

ExpressionEvaluator::~ExpressionEvaluator() {}

// Only the name's hash is stored, so the name itself need not outlive the call.
bool ExpressionEvaluator::set_variable(const char *name, f32 value) {
    _variables.insert(hash_string(name ? name : ""), value);
    return true;
}

bool ExpressionEvaluator::find_variable(const char *name, f32 *value) {
    const f32 *found = _variables.find(hash_string(name));
    if (!found)
        return false;
    *value = *found;
    return true;
}

const char *ExpressionEvaluator::error_message(i32 code) {
    switch (code) {
    case ErrorMissingOperand: return "one of operands is missed";
    case ErrorUnmatchedParenthesis: return "unmatched parenthesis";
    case ErrorUnknownVariable: return "unknown variable";
    case ErrorUnexpectedCharacter: return "unexpected character";
    default: return "";
    }
}

bool ExpressionEvaluator::_fail(i32 code, i32 position) {
    _error_code = code;
    _error_position = position;
    return false;
}

// Nodes refer to each other by pool index, not by pointer, so the links hold even if growth moves
// the pool.
i32 ExpressionEvaluator::_add_node(const SyntaxTreeNode &node) {
    u32 at = _pool.count();
    return array_append_grown(_pool, node) ? i32(at) : -1;
}

// Expects an operator on the stack. The operand pushed last is the right one: for "7 - 2" the top
// is 2 and the one below it 7. With fewer than two operands, as in "3 +", the error points at the
// operator.
bool ExpressionEvaluator::_reduce() {
    SyntaxTreeNode op = _operators.last();
    if (_operands.count() < 2)
        return _fail(ErrorMissingOperand, op.position);
    _operators.erase(_operators.count() - 1);
    op.right = _operands.last();
    op.left = _operands[_operands.count() - 2];
    op.value = apply(op.op, _pool[u32(op.left)].value, _pool[u32(op.right)].value);
    i32 id = _add_node(op);
    if (id < 0)
        return _fail(ErrorMissingOperand, op.position);
    // Two indices go and one comes, so the stack ends up shorter and no room has to be made first.
    _operands.erase(_operands.count() - 2, 2);
    _operands.append(id);
    return true;
}

bool ExpressionEvaluator::evaluate(const char *text, f32 *out) {
    ASSERT_AT("ExpressionEvaluator", 87, out);
    _error_code = ErrorNone;
    _error_position = 0;
    // Only the pointer is kept, so the text must still exist when error_text prints it.
    _expression = text ? text : "";
    _operators.clear();
    _operands.clear();
    _pool.clear();

    const char *s = _expression;
    i32 i = 0;
    while (s[i]) {
        char c = s[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        i32 start = i;
        // A sign is not part of a number: "-3" makes '-' an operator with one operand and fails at
        // position 0, while "0-3" gives -3.
        if (is_digit(c) || is_alpha(c)) {
            SyntaxTreeNode node = {0.0f, 0, -1, -1, start};
            if (is_digit(c)) {
                node.value = f32(atof(s + start));
                while (is_digit(s[i]) || s[i] == '.')
                    ++i;
            } else {
                while (is_alnum(s[i]) || s[i] == '_')
                    ++i;
                // Looked up by a copy: the name is not NUL-terminated in the text.
                char small[64];
                Array<char> large(mem_tmp());
                char *name = small;
                u32 length = u32(i - start);
                // A name of 63 characters and its NUL just fill the small buffer; from 64 on the
                // copy goes to the array.
                if (length >= sizeof(small)) {
                    if (!large.resize(length + 1))
                        return _fail(ErrorUnknownVariable, start);
                    name = large.data();
                }
                memcpy(name, s + start, length);
                name[length] = 0;
                if (!find_variable(name, &node.value))
                    return _fail(ErrorUnknownVariable, start);
            }
            i32 id = _add_node(node);
            if (id < 0)
                return _fail(ErrorMissingOperand, start);
            array_make_room(_operands);
            _operands.append(id);
            continue;
        }
        ++i;
        SyntaxTreeNode node = {0.0f, c, -1, -1, start};
        switch (c) {
        case '(':
            array_make_room(_operators);
            _operators.append(node);
            break;
        case ')':
            if (!_operators.count())
                return _fail(ErrorUnmatchedParenthesis, start);
            // Reduces back to the nearest '(' and no further: in "2*(3+4)" the sum becomes 7 while
            // '*' stays for later. If the stack runs empty on the way, no '(' was open, and that
            // has to be tested before last() is read again.
            while (_operators.last().op != '(') {
                if (!_reduce())
                    return false;
                if (!_operators.count())
                    return _fail(ErrorUnmatchedParenthesis, start);
            }
            _operators.erase(_operators.count() - 1);
            break;
        case '+':
        case '-':
        case '*':
        case '/':
            // Equal precedence reduces too, which groups from the left: "8-3-2" computes 5 first,
            // then 3. In "2+3*4" the '*' ranks above the waiting '+', so nothing is reduced yet
            // and the result is 14. An open '(' ranks 0 and stops the loop.
            while (_operators.count() && precedence(c) <= precedence(_operators.last().op))
                if (!_reduce())
                    return false;
            array_make_room(_operators);
            _operators.append(node);
            break;
        default:
            return _fail(ErrorUnexpectedCharacter, start);
        }
    }
    // A '(' still here was never closed. It must be caught before _reduce, because apply treats
    // any operator it does not list as a division. A blank text leaves both stacks empty and
    // yields 0.
    while (_operators.count()) {
        if (_operators.last().op == '(')
            return _fail(ErrorUnmatchedParenthesis, _operators.last().position);
        if (!_reduce())
            return false;
    }
    *out = _operands.count() ? _pool[u32(_operands.last())].value : 0.0f;
    return true;
}

bool ExpressionEvaluator::error_text(char *buffer, u32 size) const {
    if (_error_code == ErrorNone || !buffer || size == 0)
        return false;
    int n = snprintf(buffer, size, "%s\n%s\n", error_message(_error_code), _expression);
    // snprintf returns the length the whole text would have had, so a cut text is counted as size
    // - 1, the characters really written.
    u32 used = n < 0 ? 0 : (u32(n) < size ? u32(n) : size - 1);
    // The caret line: as long as the expression, '^' under the failing character.
    u32 length = u32(strlen(_expression));
    // For "2 + x" with x unknown the position is 4: four spaces, then '^'. The test on used + 1
    // keeps one byte for the final NUL, so a small buffer shortens the caret line.
    for (u32 k = 0; k < length && used + 1 < size; ++k)
        buffer[used++] = i32(k) == _error_position ? '^' : ' ';
    if (used + 1 < size)
        buffer[used++] = '\n';
    buffer[used] = 0;
    return true;
}
