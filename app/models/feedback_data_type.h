#pragma once

// The three bands a neurofeedback value and a training's before/after columns are of.

#include <QString>

enum class FeedbackDataType { alpha, beta, theta };
// "FeedbackDataType.alpha" and so on.
QString enumText(FeedbackDataType value);
