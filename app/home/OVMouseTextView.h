#pragma once
// A read-only text view whose web addresses are links: the text shows in
// the view's own font and colour, only detected addresses in the link
// colour. A click opens an address in the default browser when it is https;
// anything else (plain http, other schemes) is refused and logged.

#include <QStringList>
#include <QTextBrowser>

class OVMouseTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit OVMouseTextView(QWidget* parent = nullptr);
    // Shows `plain` with its addresses linked; line spacing in points.
    void setLinkedText(const QString& plain, double lineSpacing = 0);
    const QString& plainText() const { return plain_; }
    // The addresses found in a text, in order.
    static QStringList detectLinks(const QString& text);
    // Opens the address when it may be opened (https); false when refused.
    static bool openLink(const QString& url);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QString plain_;
};
