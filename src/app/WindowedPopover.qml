import QtQuick
import QtQuick.Controls
import Tovlane

// The popover content in a plain window, for desktops without a system tray,
// under a note on how to get the tray icon, until OK dismisses it for good.
Pane {
    id: root

    required property CameraStore store
    required property ShownStream shownStream
    required property PopoverActions actions
    required property Settings settings

    padding: 0
    implicitWidth: content.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column

        width: root.availableWidth

        Item {
            id: trayNote

            objectName: "trayNote"
            visible: !root.settings.trayNoteDismissed
            width: parent.width
            implicitHeight: Math.max(note.implicitHeight, dismiss.implicitHeight) + 16

            Label {
                id: note

                anchors.left: parent.left
                anchors.right: dismiss.left
                anchors.margins: 8
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                text: qsTr("This desktop shows no tray icons, so Tovlane lives in this window. For the tray icon, install and enable the AppIndicator and KStatusNotifierItem Support extension: Tovlane moves into the tray as soon as there is one.")
            }
            Button {
                id: dismiss

                objectName: "dismissTrayNote"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("OK")
                onClicked: root.settings.trayNoteDismissed = true
            }
        }

        PopoverView {
            id: content

            anchors.horizontalCenter: parent.horizontalCenter
            store: root.store
            shownStream: root.shownStream
            actions: root.actions
            inWindow: true
        }
    }
}
