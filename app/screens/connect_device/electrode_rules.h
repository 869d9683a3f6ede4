#pragma once

// The pure rules of the electrode check screen: which arrows show, the colour of each
// contact dot, the kilo-ohm text, the footer and the head picture. The pictures assume
// four electrodes (indices 0 to 3, with 1 and 2 as one group); a flag the list does not
// hold counts as no data.

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace electrodes {

inline constexpr int kPictureElectrodes = 4;
inline constexpr int kCountdownSeconds = 30;

// `_checkElectrodeButtonActivation`: whether the arrow of electrode `index` shows. An
// empty list, or a flag the list lacks, gives false. Indices 1 and 2 form one group: no
// arrow when both have contact. Otherwise an arrow shows for an electrode without
// contact, and only while some electrode from index 1 on has contact.
bool checkElectrodeButtonActivation(const std::vector<bool>& flags, int index);

// Grey 0xFF383737 without data (an empty list or a missing flag), green 0xFF15CF55 for
// contact, yellow 0xFFFFE27B without.
QColor dotColor(const std::vector<bool>& flags, int index);

// The resistance in kilo-ohms as shown: ohms / 1000 clamped to 0...3000, cut to its
// whole part; a value that is not a number shows 0.
int kiloOhms(double ohms);

enum class FooterChoice {
  countdown,           // lost-contact mode: the disconnection countdown
  disconnect,          // Disconnect only
  disconnectWithBack,  // Disconnect, and Back while a session runs
  next,                // Next
};

// The footer on every redraw. In normal mode Disconnect replaces Next when more than one
// electrode lacks contact, monitoring runs, there are no flags, or a session runs
// (`sessionRunning`, the holder's onCheckConnectDevice); a running session adds Back.
FooterChoice footerChoice(bool isLostContact, const std::vector<bool>& flags, bool isMonitoringStarted,
                          bool sessionRunning);

// The headband picture is shown exactly for the device name "Headband"; every other
// name gets the headphones picture.
bool showsHeadband(const QString& deviceName);

// The countdown's number: the state, or 30 while no countdown runs.
inline int countdownSeconds(std::optional<int> state) { return state.value_or(kCountdownSeconds); }

// The subtitle of normal mode: the name, two blanks and the first 13 characters of the id.
QString deviceSubtitle(const QString& name, const QString& id);

}  // namespace electrodes
