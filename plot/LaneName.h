#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A name the user gives a lane of the plot, as it is shown and kept: control characters,
// line and paragraph breaks and direction overrides (which could scramble what is drawn
// after the name) become spaces, runs of spaces one, none at either end, and at most
// LaneNameMostChars characters (code points) remain. An empty result means the lane has no name.
constexpr std::size_t LaneNameMostChars = 40;

std::u32string laneNameFrom(std::u32string_view typed);
