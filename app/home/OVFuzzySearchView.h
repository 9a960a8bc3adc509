#pragma once
// The drop-down under a search field: candidate members, each row showing a
// number (e-mail address or mobile number, or the nick when that is empty)
// and, outside contact mode, the nick of a known member. Choosing a row
// hides the list and hands the member to the owner.

#include <functional>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QListWidget>

#include "service_middleware/proto/orvane_common.pb.h"

class OVFuzzySearchView : public QFrame {
    Q_OBJECT
public:
    explicit OVFuzzySearchView(QWidget* parent = nullptr);
    void setDataSource(std::vector<Orvane::GroupMember> members, bool isEmail);
    void setContact(bool contact);
    bool isContact() const { return contact_; }
    bool isEmail() const { return isEmail_; }
    const std::vector<Orvane::GroupMember>& dataSourceArray() const { return data_; }
    std::function<void(const Orvane::GroupMember&)> selectedBlock;
    // A click on row i; false when the list is hidden.
    bool shouldSelectRow(int i);
    // The texts row i shows: number, name.
    std::pair<QString, QString> rowTexts(int i) const;
    QLabel* titleLabel() const { return titleLabel_; }
    QListWidget* tableView() const { return tableView_; }

private:
    void reload();
    QLabel* titleLabel_;
    QListWidget* tableView_;
    std::vector<Orvane::GroupMember> data_;
    bool isEmail_ = false, contact_ = false;
};
