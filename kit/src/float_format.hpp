// Floats as they appear in user-facing messages: the shortest decimal that reads back to the
// same value, never with an exponent, without a fractional part when whole ("30"), and
// "NaN", "inf", "-inf", "-0" for the special values.
#pragma once

#include <string>

namespace zanbrel {

std::string format_float(float value);
std::string format_float(double value);

}  // namespace zanbrel
