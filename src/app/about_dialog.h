#pragma once
// The about dialog "关于软件", created once at start-up and shown modally on demand.

#include <QDialog>

class QLabel;
class QPushButton;

namespace zemlo::app {

inline constexpr const char* ProductName = "Zemlo";
inline constexpr const char* ProductVersionText = "版本:6.5.5.0";
inline constexpr const char* SupportMailAddress = "support@zemlo.example";

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* iconLabel;
    QLabel* productLabel;
    QLabel* versionLabel;
    QLabel* websiteLabel;
    QLabel* websiteLink;
    QLabel* mailLabel;
    QLabel* mailLink;
    QPushButton* okButton; // 确定
};

} // namespace zemlo::app
