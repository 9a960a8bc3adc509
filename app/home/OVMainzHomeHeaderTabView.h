#pragma once
// The switch between the upcoming and the recent meetings under the home
// tab's header: two borderless titles, the chosen one in the accent colour.

#include <QPushButton>
#include <QWidget>
#include <vector>

class OVMainzHomeHeaderTabView : public QWidget {
    Q_OBJECT
public:
    explicit OVMainzHomeHeaderTabView(QWidget* parent = nullptr);
    // Left to right: "近期会议安排" (0), "最近会议记录" (1).
    const std::vector<QPushButton*>& buttonItems() const { return buttonItems_; }
    // Gives the button the accent colour and every other one grey, then
    // tells which was chosen.
    void buttonAction(QPushButton* button);

signals:
    void didSelectedButtonItem(QPushButton* button, int index);

private:
    QPushButton* buttonWithTitle(const QString& title, int index);
    std::vector<QPushButton*> buttonItems_;
};
