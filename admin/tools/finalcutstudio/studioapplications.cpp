#include "studioapplications.h"

namespace StudioApplications {

const QList<ApplicationList::Entry> &entries()
{
    static const QList<ApplicationList::Entry> applications{
        {QStringLiteral("Final Cut Pro"), QStringLiteral("com.apple.FinalCutPro"), QStringLiteral("Final_Cut_Pro_Icon_Small")},
        {QStringLiteral("Motion"), QStringLiteral("com.apple.motion"), QStringLiteral("Motion_Icon_Small")},
        {QStringLiteral("Soundtrack Pro"), QStringLiteral("com.apple.soundtrackpro"), QStringLiteral("Soundtrack_Pro_Icon_Small")},
        {QStringLiteral("Color"), QStringLiteral("com.apple.color"), QStringLiteral("Color_Icon_Small")},
        {QStringLiteral("Compressor"), QStringLiteral("com.apple.compressor.Compressor"), QStringLiteral("Compressor_Icon_Small")},
        {QStringLiteral("DVD Studio Pro"), QStringLiteral("com.apple.dvdstudiopro"), QStringLiteral("DVDSP_Icon_Small")},
        {QStringLiteral("LiveType"), QStringLiteral("com.apple.LiveType"), QStringLiteral("LiveType_Icon_Small")},
        {QStringLiteral("Cinema Tools"), QStringLiteral("com.apple.CinemaTools"), QStringLiteral("Cinema_Tools_Icon_Small")},
        {QStringLiteral("Final Cut Express"), QStringLiteral("com.apple.FinalCutExpress"), QStringLiteral("Final_Cut_Pro_Icon_Small")},
    };
    return applications;
}

} // namespace StudioApplications
