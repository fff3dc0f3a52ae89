#pragma once

#include <cstddef>
#include <string>

// The filter language: an expression over one record that says whether it is shown.
//
//   text      ERR   "12.3456, 45"   'say "hi"'    the full line holds the text
//             /^06\/1[01]/                        the full line matches the regular expression
//   values    v1 > 1200   v3 <= 45.5   v2 = 0   v1 != 7   v1 > v2
//             1200 <= v1 < 1300   v1 in 1200..1300
//   time      time >= 2026-12-16T09:30   time < 2026-12-16 10:00:30.5   time = 2026-12-16
//             time in 09:00..09:59   time > 22:00 utc   time in 2026-12-16T09:00..10:30Z
//   logic     not, and, or (also !, &&, ||), binding in that order, and parentheses; terms side
//             by side are joined by and: ERR v1 > 5 is ERR and v1 > 5
//
// Words (and, or, not, in, v1, v2, v3, time, utc, local) are read in any case.
//
// Text. A word that is not one of those, or text in double or single quotes, is plain text;
// between slashes, a Perl regular expression. Both are matched against the record's full line
// (its stamp included, its arrival time not: time has its own terms), in Latin-1, as Find
// matches them (Latin1Regex.h, Latin1Fold.h): case folds unless the options say match case, and
// a line matches an expression when Find would find something in it. In quotes a backslash
// takes the next character as it is; between slashes \/ is a slash and every other backslash
// goes to the expression as written. A word ends at a blank, a parenthesis, a quote, =, <, >,
// !=, &&, || and ..: quote text that holds them.
//
// Values. v1, v2 and v3 are the line's three value fields, read as the plot and the export read
// them (RecordFields.h): only a line whose fields after the stamp split into exactly three at
// ", " has values, and a field is a number when it is an optional sign and decimal digits with
// at most one point, blanks around. They are compared with a number written the same way (no
// exponent, inf or nan) or with each other.
// = and == are one operator, != and <> another. A range is low < v1 < high with < or <= at
// either end (or high > v1 > low), or v1 in low..high, both ends included.
// A value that is not a number matches no comparison, != included; not then matches it:
// v1 != 7 leaves out a record whose v1 is not a number, not v1 = 7 shows it.
//
// Time. time is the record's arrival time. A time is written
//   2026-12-16                      a whole day
//   2026-12-16T09:30 (or a blank for the T), with :45 seconds and .123 fractions as wanted
//   09:30, 9:30:15, 09:30:15.250    a time of day: the comparison holds on every day
// and stands for the whole span it names: = is within it, < before it, <= before its end, >
// after its end, >= from its start. time in A..B runs from A's start to B's end (09:00..09:59 is
// the hour from nine; 22:00..05:59 runs over midnight); B without a date takes A's date.
// Times are local, as the view shows them, unless they end in Z or the comparison is followed
// by utc (local after one ends in Z is refused). A record whose arrival time is not known
// matches no time comparison.
//
// An empty expression (or blanks) shows every record.
//
// Errors name the column (from 1, a byte being a character) where the expression stops making
// sense; an expression over MaxFilterLength characters or nested deeper than MaxFilterDepth
// (parentheses and nots) is refused.

constexpr std::size_t MaxFilterLength = 4096;
constexpr int MaxFilterDepth = 32;

struct FilterOptions {
    bool matchCase = false; // text and regular expressions tell upper and lower case apart
};

struct FilterError {
    std::size_t column = 0; // from 1; 0: no error
    std::string message;

    // "Column 12: expected a number after >"
    std::string text() const;
};
