// Where a call was written, for the places of the run-time error line.
// std::source_location where the standard library has it; otherwise (clang
// 14 with libstdc++ 12 has the header but not the builtin it is made of) a
// stand-in of the same interface, made of the builtins every supported
// compiler has.
#pragma once

#include <cstdint>
#include <source_location>

#ifdef __cpp_lib_source_location

using SourceLocation = std::source_location;

#else

struct SourceLocation {
    // The builtins are default arguments, so they name the place where
    // current() is called (or, as a default argument itself, its caller).
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        where.column_ = column;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

#endif
