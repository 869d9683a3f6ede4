#pragma once

// Until the tracking screen exists, the Tracking tab's placeholder page owns the tab's one
// sounds engine: made when the page joins the main screen, told when the page is fully
// hidden or shown again, disposed with the page. UI thread only.

class QWidget;

// Gives `page` its engine when it is the placeholder of the Tracking tab and the device
// session offers its live values; otherwise does nothing.
void attachTrackingSounds(QWidget* page);
