/*
 * Does 32-bit arithmetic and conversion that raises Failure where the result would not fit.
 */
#include "package/CheckedMath.h"

#include "package/Failure.h"

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    // Signed overflow is undefined in C++, so the builtin reports it instead.
    if (__builtin_add_overflow(a, b, &r))
        throw Failure(kIntegerOverflow);
    return r;
}

std::int32_t CheckedSub(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r))
        throw Failure(kIntegerOverflow);
    return r;
}

std::uint32_t CheckedUnsigned(std::int32_t v)
{
    if (v < 0)
        throw Failure(kRangeCheckError);
    return static_cast<std::uint32_t>(v);
}
