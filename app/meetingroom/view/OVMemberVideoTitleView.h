#pragma once
// The title row of a seat section in the member list: a centred title with
// the section's member count between two short rules.

#include <QWidget>

class QLabel;

class OVMemberVideoTitleView : public QWidget {
    Q_OBJECT
public:
    explicit OVMemberVideoTitleView(QWidget* parent = nullptr);
    // "视频席（n/9）": the 9 is the number of video seats, not a limit on n.
    void updateVideoNum(long long n);
    // "语音席（n）".
    void updateAudioNum(long long n);
    QLabel* textFieldTitle() const { return textFieldTitle_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QLabel* textFieldTitle_;
    QWidget* leftRule_;
    QWidget* rightRule_;
};
