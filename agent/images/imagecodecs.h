#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/// What the agent does with pictures for the consoles, kept in a module of its own
/// (libmdwk-agent-images.so beside the program) so that the image libraries and their format
/// plug-ins are loaded only once a console asks for a picture: an idle agent never maps them,
/// nor does one whose item a tray host shows (imagedata.cpp reads and draws those pictures).
/// The module exports one function, `mdwkAgentImageCodecs`, that returns this table. Every
/// function is stateless; any thread.
struct ImageCodecs
{
    /// Whether `data` holds a picture in a format the image libraries read.
    bool (*isImage)(const QByteArray &data);
    /// TIFF data of the picture in `data` stretched to width x height pixels (both 1 or more);
    /// empty when `data` holds no picture or the TIFF cannot be written (`error` says why).
    QByteArray (*scaleToTiff)(const QByteArray &data, int width, int height, QString *error);
    /// A plain computer (a screen on a stand) and a plain application tile, 256 pixels a side, PNG.
    QByteArray (*drawnComputer)();
    QByteArray (*drawnApplication)();
};

/// The name of the module's one export and its type.
#define MDWK_AGENT_IMAGE_CODECS "mdwkAgentImageCodecs"
using ImageCodecsEntry = const ImageCodecs *(*)();
