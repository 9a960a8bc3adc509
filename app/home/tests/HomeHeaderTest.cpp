// The home tab's three header cards at the home window's width and at a
// wider one: 15 px apart and from every edge of the header, equally wide,
// each 8/15 of its width high, and the upcoming/recent strip right under.
#include <QLabel>
#include <QPushButton>

#include "app/home/OVMainHomeViewController.h"
#include "app/home/tests/SignedInFixture.h"

namespace {

class HomeHeader : public SignedInFixture {};

TEST_F(HomeHeader, CardsSpanTheWidthAndKeepTheirProportion) {
    // 800 is the home window's width; the tab fills it.
    for (const int width : {800, 1200, 721}) {
        SCOPED_TRACE(width);
        OVMainHomeViewController home;
        home.resize(width, 560);
        home.show();
        QPushButton* cards[3];
        for (unsigned t = 0; t < 3; ++t) ASSERT_NE(cards[t] = home.headerButton(t), nullptr);
        QWidget* header = cards[0]->parentWidget();
        ASSERT_TRUE(ovWaitUi([&] { return header->height() > 0 && cards[2]->width() > 0; }));

        int left = 0;
        for (unsigned t = 0; t < 3; ++t) {
            const QRect r = cards[t]->geometry();
            SCOPED_TRACE(t);
            EXPECT_EQ(r.left(), left + 15);
            EXPECT_EQ(r.top(), 15);
            EXPECT_EQ(header->height() - 1 - r.bottom(), 15);
            // Whole pixels: a width of the header not divisible by three
            // leaves the cards a pixel apart at most, their heights alike.
            EXPECT_LE(std::abs(r.width() - (width - 60) / 3.0), 1.0);
            EXPECT_LE(std::abs(r.height() - r.width() * 8.0 / 15.0), 1.0);
            left = r.right() + 1;
            // The titles: 22 px in, the English one 24 px down, the Chinese
            // one 5 px under it.
            auto* en = cards[t]->findChild<QLabel*>("enTitleLable");
            auto* cn = cards[t]->findChild<QLabel*>("cnTitleLable");
            ASSERT_TRUE(en && cn);
            EXPECT_EQ(en->geometry().topLeft(), QPoint(22, 24));
            EXPECT_EQ(cn->x(), 22);
            EXPECT_EQ(cn->y(), en->geometry().bottom() + 1 + 5);
            EXPECT_EQ(cn->geometry().right(), r.width() - 1 - 22);
        }
        EXPECT_EQ(width - left, 15);
        EXPECT_EQ(header->width(), width);
        EXPECT_EQ(home.stripButton(0)->parentWidget()->y(), header->geometry().bottom() + 1);
    }
}

}  // namespace
