#pragma once

/// What the functions of the INI library answer. Lookups and edits succeed with kIniDone; reading and writing succeed
/// with kIniOk.
enum IniResult : int {
    kIniDone = 1,
    kIniOk = 0,
    kIniNotFound = 0,
    kIniNotAdded = 0,
    kIniCannotSeek = -1,
    kIniCannotSplit = -2,
    kIniWideEncoding = -3,
    kIniNoStoredPath = -4,
    kIniStreamRefused = -5,
    kIniEmptyName = -6,
    kIniOutOfMemory = -12,
    kIniAccessDenied = -13,
    kIniBadArgument = -22,
    kIniNoSuchFile = -22,
    kIniWriteFailed = -28,
    kIniCannotOpenInput = -5001,
    kIniReadFailed = -5002,
    kIniNoTemporaryFile = -5003,
    kIniCannotOpenOutput = -5004,
    kIniNotAnInt = -5021,
    kIniBadBreakChar = -5021,
    kIniNotAnUnsigned = -5022,
    kIniNotANumber = -5023,
    kIniNotABoolean = -5024,
};
