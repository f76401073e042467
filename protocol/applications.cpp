/*
 * Holds two fixed tables of applications and hands each out by reference. The rows are positional:
 * reported name, bundle identifier, picture name. All three are plain strings, so the compiler
 * does not notice a swapped pair.
 */
#include "applications.h"

namespace Applications {

const QList<Application> &makersTools()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The language guarantees that it is initialised once even when several threads
    // make that first call. The rows point to string literals, so nothing has to be freed.
    static const QList<Application> tools{
        {"Stashbroom", "com.vellastone.Stashbroom", "Stashbroom_Icon_Small"},
        {"Encodemend", "com.vellastone.Encodemend", "Encodemend_Icon_Small"},
        {"Framesleuth", "com.vellastone.Framesleuth", "Framesleuth_Icon_Small"},
        {"Faultlens", "com.vellastone.Faultlens", "Faultlens_Icon_Small"},
        {"Tidyhand", "com.vellastone.Tidyhand", "Tidyhand_Icon_Small"},
        {"Purgewright", "com.vellastone.Purgewright", "Purgewright_Icon_Small"},
        {"Reelrescue", "com.vellastone.Reelrescue", "Reelrescue_Icon_Small"},
        {"Wayfold", "com.vellastone.Wayfold", "Wayfold_Icon_Small"},
        {"Extendry", "com.vellastone.Extendry", "Extendry_Icon_Small"},
        {"Settlewise", "com.vellastone.settlewise", "Settlewise_Icon_Small"},
        {"Scenemend", "com.vellastone.Scenemend", "Scenemend_Icon_Small"},
        {"Moviemend", "com.vellastone.Moviemend", "Moviemend_Icon_Small"},
        {"Swiftcure", "com.vellastone.Swiftcure", "Swiftcure_Icon_Small"},
        {"Rigwarden", "com.vellastone.Rigwarden", "Rigwarden_Icon_Small"},
        {"Chorewheel", "com.vellastone.Chorewheel", "Chorewheel_Icon_Small"},
        {"Nodewright", "com.vellastone.Nodewright", "Nodewright_Icon_Small"},
    };
    return tools;
}

const QList<Application> &studioApplications()
{
    // Kept in the same way as the list above. A picture name can occur twice here, so look rows up
    // by name or bundle identifier, not by picture.
    static const QList<Application> applications{
        {"Final Cut Pro", "com.apple.FinalCutPro", "Final_Cut_Pro_Icon_Small"},
        {"Motion", "com.apple.motion", "Motion_Icon_Small"},
        {"Soundtrack Pro", "com.apple.soundtrackpro", "Soundtrack_Pro_Icon_Small"},
        {"Color", "com.apple.color", "Color_Icon_Small"},
        {"Compressor", "com.apple.compressor.Compressor", "Compressor_Icon_Small"},
        {"DVD Studio Pro", "com.apple.dvdstudiopro", "DVDSP_Icon_Small"},
        {"LiveType", "com.apple.LiveType", "LiveType_Icon_Small"},
        {"Cinema Tools", "com.apple.CinemaTools", "Cinema_Tools_Icon_Small"},
        {"Final Cut Express", "com.apple.FinalCutExpress", "Final_Cut_Pro_Icon_Small"},
    };
    return applications;
}

} // namespace Applications
