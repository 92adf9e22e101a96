pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// The fullscreen window's content: the picture edge to edge on black, the
// status overlay, and a floating bar with the title, the LIVE badge, the
// resolution and an exit button. The bar and the pointer hide after 2.5 s
// without pointer movement and come back with the next movement. The close
// keys belong to the window; the view asks for closing with closeRequested().
// While the main stream connects or has failed, the sub-stream's picture
// stands in, with a quiet line saying why the main stream is not shown.
Rectangle {
    id: root

    // Which stream fullscreen shows: the main stream, or the sub-stream in its stead.
    required property ShownStream shownStream
    required property string title

    readonly property StreamController stream: shownStream.shown

    property bool controlsShown: true
    readonly property bool onScreen: Window.window !== null && Window.window.visible

    signal closeRequested

    // The codec by its identifier or by the display name the controller gives.
    function codecName(codec) {
        switch (codec) {
        case "h264":
        case "H.264":
            return "H.264";
        case "h265":
        case "H.265":
            return "H.265";
        default:
            return "";
        }
    }

    // "1920×1080 · H.264", or empty while the size or the codec is not known
    // yet. The numbers are truncated, never rounded.
    function resolutionText(videoSize, codec) {
        const name = codecName(codec);
        if (name === "" || !(videoSize.width >= 0 && videoSize.height >= 0))
            return "";
        return Math.trunc(videoSize.width) + "\u00d7" + Math.trunc(videoSize.height) + " \u00b7 " + name;
    }

    function revealControls() {
        controlsShown = true;
        hideTimer.restart();
    }

    color: "black"
    palette.window: "#1e1e1e"
    palette.windowText: "white"
    palette.base: "#2a2a2a"
    palette.text: "white"
    palette.button: "#333333"
    palette.buttonText: "white"
    palette.highlight: "#3d7bd9"
    palette.highlightedText: "white"
    palette.toolTipBase: "#333333"
    palette.toolTipText: "white"

    onOnScreenChanged: {
        if (onScreen)
            revealControls();
    }

    Timer {
        id: hideTimer

        objectName: "hideTimer"
        interval: 2500
        onTriggered: root.controlsShown = false
    }

    VideoSurface {
        anchors.fill: parent
        stream: root.stream
    }

    // Over the picture and under the overlay and the bar, so the overlay's
    // buttons take their own presses (a double-click on one is not a double-
    // click on the picture); hovering reaches it through them. Every movement
    // in the window shows the controls again; leaving it changes nothing.
    MouseArea {
        objectName: "pointerArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.controlsShown ? Qt.ArrowCursor : Qt.BlankCursor
        onEntered: root.revealControls()
        onPositionChanged: root.revealControls()
        onDoubleClicked: root.closeRequested()
    }

    StatusOverlay {
        anchors.fill: parent
        stream: root.stream
        compact: false
    }

    // Quiet: the picture is live, only not the sharpest one.
    Rectangle {
        objectName: "mainStreamNote"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(noteLabel.implicitWidth + 20, parent.width - 32)
        height: noteLabel.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0.12, 0.12, 0.12, 0.6)
        visible: root.shownStream.preferredFailure !== ""

        Label {
            id: noteLabel

            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            text: qsTr("Main stream: %1").arg(root.shownStream.preferredFailure)
            textFormat: Text.PlainText
            font.pixelSize: 12
            opacity: 0.7
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Rectangle {
        objectName: "controlBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        height: bar.implicitHeight + 24
        radius: 12
        color: Qt.rgba(0.12, 0.12, 0.12, 0.72)
        opacity: root.controlsShown ? 1 : 0
        // A faded-out bar takes no clicks.
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: 250
                easing.type: Easing.InOutQuad
            }
        }

        RowLayout {
            id: bar

            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 12

            Label {
                objectName: "title"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Row {
                objectName: "liveBadge"
                visible: root.stream.status === StreamController.Live
                spacing: 4

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: "red"
                }
                Label {
                    text: qsTr("LIVE")
                    font.pixelSize: 11
                    font.bold: true
                }
            }

            Label {
                objectName: "resolution"
                visible: text !== ""
                text: root.resolutionText(root.stream.videoSize, root.stream.codec)
                font.pixelSize: 11
                opacity: 0.6
            }

            Item {
                Layout.fillWidth: true
            }

            ToolButton {
                objectName: "exitButton"
                padding: 8
                display: AbstractButton.IconOnly
                text: qsTr("Exit fullscreen (Esc)")
                icon.name: "view-restore"
                icon.source: "icons/exit-fullscreen.svg"
                icon.width: 20
                icon.height: 20
                icon.color: root.palette.buttonText
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: text
                onClicked: root.closeRequested()
            }
        }
    }
}
