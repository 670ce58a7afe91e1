// SPDX-License-Identifier: Zlib
// Judging a run against the expectations given on the command line.
#pragma once

#include "program.h"

namespace probe {

// Says on standard error each expectation the run broke, and returns how many;
// -1, saying why, where the run could not be judged.
int judge(const Options& o, const Run& r, const WindowLog& windows);

// The probe's exit code for what judge() returned: 0 when every expectation
// held, 1 when one did not, skipped_code when the run could not be judged.
constexpr int skipped_code = 77;
inline int exit_code(int broken)
{
    return broken < 0 ? skipped_code : broken == 0 ? 0 : 1;
}

}  // namespace probe
