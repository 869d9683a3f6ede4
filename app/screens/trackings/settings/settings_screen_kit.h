#pragma once

// What the tracking settings screen and the custom preset screen share: their plain texts,
// the signed-in user's e-mail, the scrolling page and the delete confirmation. UI thread.

#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

// A wrapping label with the given style on a transparent ground.
QLabel* settingsText(const QString& text, const QString& style, QWidget* parent);
// The signed-in user's e-mail from the account holder above `context`; empty without one.
QString signedInEmail(const QWidget* context);
// Fills `screen` with a black scrolling page above a footer slot; returns the page's column.
QVBoxLayout* scrollingSettingsPage(QWidget* screen, const QString& contentName, QVBoxLayout** footerSlot = nullptr);
// "Delete preset?": "Delete" closes the pop-up and runs `onDelete`; "Cancel" closes it.
void showDeletePresetConfirmation(const QWidget* context, std::function<void()> onDelete);
