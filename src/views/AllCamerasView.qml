pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tovlane

// The All Cameras window's content: every camera's live picture in a grid, in
// the order of the camera list, each tile with the camera's name and its
// status overlay. Arrow keys move between tiles; a double-click or Enter shows
// the tile's camera fullscreen; a right-click offers a snapshot and making it
// the tray's camera. The window's own keys (close, fullscreen) belong to it.
Rectangle {
    id: root

    required property TileList tiles
    required property GridActions actions

    readonly property int spacing: 2
    readonly property int columns: Math.max(1, tiles.columns)
    readonly property int rows: Math.max(1, tiles.rows)

    // The tile `steps` away from `index`, or none past an edge of the grid.
    function moveFocus(index, steps) {
        const target = index + steps;
        if (target < 0 || target >= tileRepeater.count)
            return;
        // Left and right stay within the row.
        if (Math.abs(steps) === 1 && Math.floor(target / root.columns) !== Math.floor(index / root.columns))
            return;
        tileRepeater.itemAt(target).forceActiveFocus();
    }

    // The window is black already: no layer more to draw at every frame.
    color: "transparent"
    implicitWidth: 1280
    implicitHeight: 720
    palette.window: "#1e1e1e"
    palette.windowText: "white"
    palette.base: "#2a2a2a"
    palette.text: "white"
    palette.button: "#333333"
    palette.buttonText: "white"
    palette.highlight: "#3d7bd9"
    palette.highlightedText: "white"

    Grid {
        id: grid

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: hiddenNote.visible ? hiddenNote.top : parent.bottom
        columns: root.columns
        spacing: root.spacing

        Repeater {
            id: tileRepeater

            model: root.tiles

            delegate: FocusScope {
                id: tile

                required property int index
                required property string cameraID
                required property string name
                required property ShownStream shownStream

                readonly property StreamController stream: shownStream.shown
                property string snapshotNote: ""

                function takeSnapshot() {
                    const failure = root.actions.snapshot(cameraID);
                    snapshotNote = failure === "" ? qsTr("Saved to Pictures") : qsTr("Not saved: %1").arg(failure);
                    noteTimer.interval = failure === "" ? 1500 : 4000;
                    noteTimer.restart();
                }

                objectName: "tile" + index
                width: (grid.width - root.spacing * (root.columns - 1)) / root.columns
                height: (grid.height - root.spacing * (root.rows - 1)) / root.rows
                focus: index === 0
                activeFocusOnTab: true
                Accessible.role: Accessible.Graphic
                Accessible.name: name

                Keys.onLeftPressed: root.moveFocus(index, -1)
                Keys.onRightPressed: root.moveFocus(index, 1)
                Keys.onUpPressed: root.moveFocus(index, -root.columns)
                Keys.onDownPressed: root.moveFocus(index, root.columns)
                Keys.onReturnPressed: root.actions.fullscreen(cameraID)
                Keys.onEnterPressed: root.actions.fullscreen(cameraID)

                // Behind the picture: the surface and the overlay take no
                // mouse input, so the whole tile answers clicks.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: tile.forceActiveFocus()
                    onDoubleClicked: mouse => {
                        if (mouse.button === Qt.LeftButton)
                            root.actions.fullscreen(tile.cameraID);
                    }
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            tileMenu.popup();
                    }
                }

                // Black where the picture is not: the tile draws nothing else below it.
                VideoSurface {
                    anchors.fill: parent
                    stream: tile.stream
                    paced: true
                }

                StatusOverlay {
                    anchors.fill: parent
                    stream: tile.stream
                    compact: true
                }

                Rectangle {
                    objectName: "nameLabel"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    width: Math.min(nameText.implicitWidth + 12, parent.width - 12)
                    height: nameText.implicitHeight + 6
                    radius: 4
                    color: Qt.rgba(0, 0, 0, 0.55)

                    Text {
                        id: nameText

                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        verticalAlignment: Text.AlignVCenter
                        text: tile.name
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Rectangle {
                    objectName: "snapshotNote"
                    anchors.centerIn: parent
                    visible: noteTimer.running
                    width: Math.min(noteText.implicitWidth + 24, parent.width - 16)
                    height: noteText.implicitHeight + 12
                    radius: height / 2
                    color: Qt.rgba(0.15, 0.15, 0.15, 0.8)

                    Text {
                        id: noteText

                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, tile.width - 40)
                        text: tile.snapshotNote
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12
                        elide: Text.ElideMiddle
                    }

                    Timer {
                        id: noteTimer
                    }
                }

                // The focused tile, for the keyboard.
                Rectangle {
                    anchors.fill: parent
                    visible: tile.activeFocus
                    color: "transparent"
                    border.width: 2
                    border.color: root.palette.highlight
                }

                Menu {
                    id: tileMenu

                    MenuItem {
                        objectName: "snapshotItem"
                        text: qsTr("Snapshot")
                        enabled: tile.stream.hasFrame
                        onTriggered: tile.takeSnapshot()
                    }
                    MenuItem {
                        objectName: "showInMenuBarItem"
                        text: qsTr("Show in Menu Bar")
                        onTriggered: root.actions.showInMenuBar(tile.cameraID)
                    }
                }
            }
        }
    }

    Text {
        objectName: "emptyNote"
        anchors.centerIn: parent
        visible: tileRepeater.count === 0
        text: qsTr("No camera configured")
        color: "white"
        font.pixelSize: 13
    }

    Label {
        id: hiddenNote

        objectName: "hiddenNote"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.tiles.hiddenCount > 0
        padding: 6
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.pixelSize: 12
        text: root.tiles.hiddenCount === 1 ? qsTr("1 more camera is not shown: the grid holds 16.") : qsTr("%1 more cameras are not shown: the grid holds 16.").arg(root.tiles.hiddenCount)
    }
}
