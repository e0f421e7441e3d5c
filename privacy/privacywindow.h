#pragma once

#include "members/memberpanel.h"

class QPushButton;

namespace privacy {

// "会员个人信息": the member looked up or picked, with the export of the
// member's personal data to a workbook (BitBtn1) and its anonymisation
// (BitBtn3), each enabled only while the member shown is the one loaded.
class PrivacyWindow : public members::PanelWindow {
    Q_OBJECT
public:
    explicit PrivacyWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    void exportData();
    void anonymise();

private:
    void setActionsEnabled(bool on);

    QPushButton *m_export; // BitBtn1
    QPushButton *m_anonymise; // BitBtn3
};

} // namespace privacy
