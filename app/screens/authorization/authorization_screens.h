#pragma once

// The account screens opened by route name (their class names). Arguments:
//   LoginScreen           a bool, isRecovery (false when absent)
//   ForgotPasswordScreen  a map: "isRecovery" (bool), "email" (text, optional)
//   ConfirmCodeScreen     a map: "email" (text), "isRecovery" (bool)
//   AuthCodeVerification  a text, the e-mail address the code went to
// The other steps take none. The country and the gender and age-group steps come with
// their own reference-list holder, closed with the screen.

class ScreenFactory;

void registerAuthorizationScreens(ScreenFactory& factory);
