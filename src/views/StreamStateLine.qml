import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// One quiet line under the camera's URL saying what its stream does, so that
// a typed URL is answered where it was typed: connecting, live with the
// picture's size and codec, or the failure sentence. Only the camera the menu
// bar shows streams; for any other the line says so.
RowLayout {
    id: root

    required property StreamController stream
    // The edited camera is the one the stream plays.
    required property bool streaming
    property int pixelSize: 11

    readonly property int status: streaming ? stream.status : StreamController.Idle

    // "Live · 1920×1080 · H.264"; the size and codec as far as they are known.
    function liveText(videoSize, codec) {
        let text = qsTr("Live");
        if (videoSize.width > 0 && videoSize.height > 0)
            text += " \u00b7 " + Math.trunc(videoSize.width) + "\u00d7" + Math.trunc(videoSize.height);
        if (codec !== "")
            text += " \u00b7 " + codec;
        return text;
    }

    function stateText() {
        if (!streaming)
            return qsTr("Connects when it is shown in the menu bar.");
        switch (status) {
        case StreamController.Connecting:
            return qsTr("Connecting…");
        case StreamController.Live:
            return liveText(stream.videoSize, stream.codec);
        case StreamController.Failed:
            return stream.statusMessage;
        default:
            return qsTr("Connects when the live picture is shown.");
        }
    }

    // Amber while connecting, green when live, red on failure; none at rest.
    function dotColour() {
        switch (status) {
        case StreamController.Connecting:
            return "#e8a317";
        case StreamController.Live:
            return "#2ea44f";
        case StreamController.Failed:
            return "#d93025";
        default:
            return "transparent";
        }
    }

    spacing: 6

    Rectangle {
        objectName: "streamStateDot"
        Layout.alignment: Qt.AlignTop
        // Centred on the first line when the sentence wraps.
        Layout.topMargin: Math.max(0, (lineMetrics.height - height) / 2)
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: root.dotColour()
        visible: root.status !== StreamController.Idle
    }
    Label {
        id: stateLabel

        objectName: "streamState"
        Layout.fillWidth: true
        text: root.stateText()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: root.pixelSize
        color: stateLabel.palette.placeholderText
    }
    FontMetrics {
        id: lineMetrics

        font: stateLabel.font
    }
}
