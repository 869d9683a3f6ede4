#pragma once

// Registers the quick-training screens with the screen factory.

class ScreenFactory;

void registerTrainingScreens(ScreenFactory& factory);
