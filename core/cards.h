#pragma once

// The cards of the settings dialog, by the numbers every opener uses. The
// numbers not listed (1, 2, 8, 10, 14, 16) are reserved and stay empty.
namespace card {
enum Number : int {
    UserOptions = 0,
    LocationChanged = 3,
    Exit = 4,
    Location = 5,
    FatalConfig = 6,
    AlreadyLoggedIn = 7,
    AutoLoginFailed = 9,
    UpdateNoPermission = 11,
    UpdatePrompt = 12,
    UpdateProgress = 13,
    AdvancedPassword = 15,
    CloudLogin = 17,
};
} // namespace card
