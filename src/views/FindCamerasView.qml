pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// "Find Cameras…": the ONVIF cameras that answered on this network, and the
// form that adds one of them, or a camera typed by its address, with the
// user name and password it asks for. The device names its stream itself.
ScrollView {
    id: root

    required property CameraFinder finder
    readonly property int captionPixelSize: 11

    // The user is done here: with the new camera's id, or empty.
    signal finished(string addedCameraID)

    function pick(address) {
        addressField.text = address;
        usernameField.forceActiveFocus();
    }

    function add() {
        if (addressField.text.trim() !== "" && !finder.adding)
            finder.addCamera(addressField.text, usernameField.text, passwordField.text);
    }

    Connections {
        function onCameraAdded(id) {
            passwordField.clear();
            root.finished(id);
        }

        target: root.finder
    }

    contentWidth: availableWidth
    padding: 16

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Label {
                Layout.fillWidth: true
                text: qsTr("Cameras on this network")
                font.bold: true
            }
            BusyIndicator {
                objectName: "searchingIndicator"
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                running: root.finder.searching
                visible: running
            }
            Button {
                objectName: "searchAgainButton"
                text: qsTr("Search Again")
                enabled: !root.finder.searching
                onClicked: root.finder.findCameras()
            }
        }
        Frame {
            Layout.fillWidth: true
            Layout.preferredHeight: 116
            padding: 1

            ListView {
                id: foundList

                objectName: "foundCameraList"
                anchors.fill: parent
                clip: true
                model: root.finder.foundCameras
                ScrollBar.vertical: ScrollBar {
                }

                delegate: ItemDelegate {
                    id: row

                    required property string name
                    required property string hardware
                    required property string host
                    required property string address
                    required property bool known

                    objectName: "foundCameraRow"
                    width: ListView.view.width
                    highlighted: addressField.text === address
                    onClicked: root.pick(address)

                    contentItem: RowLayout {
                        spacing: 8

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            Label {
                                Layout.fillWidth: true
                                text: row.name !== "" ? row.name : row.host
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.hardware !== "" && row.address !== "" ? row.hardware + " · " + row.address : row.hardware + row.address
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: root.captionPixelSize
                                color: root.palette.placeholderText
                            }
                        }
                        Label {
                            objectName: "alreadyAddedMark"
                            visible: row.known
                            text: qsTr("Added")
                            font.pixelSize: root.captionPixelSize
                            color: root.palette.placeholderText
                        }
                    }
                }
            }
            Label {
                objectName: "searchResultText"
                anchors.fill: parent
                anchors.margins: 12
                visible: foundList.count === 0
                text: root.finder.searching ? qsTr("Looking for cameras…") : root.finder.searchResultText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: root.palette.placeholderText
            }
        }

        Frame {
            Layout.fillWidth: true

            GridLayout {
                anchors.fill: parent
                columns: 2
                columnSpacing: 12
                rowSpacing: 6

                Label {
                    text: qsTr("Address")
                }
                TextField {
                    id: addressField

                    objectName: "addressField"
                    Layout.fillWidth: true
                    placeholderText: "192.168.1.64 or 192.168.1.64:8080"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhUrlCharacters
                    Accessible.name: qsTr("Address")
                    onAccepted: root.add()
                }

                Label {
                    text: qsTr("Username")
                }
                TextField {
                    id: usernameField

                    objectName: "findUsernameField"
                    Layout.fillWidth: true
                    text: "admin"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Accessible.name: qsTr("Username")
                    onAccepted: root.add()
                }

                Label {
                    text: qsTr("Password")
                }
                TextField {
                    id: passwordField

                    objectName: "findPasswordField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    Accessible.name: qsTr("Password")
                    onAccepted: root.add()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                objectName: "addFailureText"
                Layout.fillWidth: true
                text: root.finder.failureText
                wrapMode: Text.WordWrap
                font.pixelSize: root.captionPixelSize
                color: root.palette.placeholderText
            }
            BusyIndicator {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                running: root.finder.adding
                visible: running
            }
            Button {
                objectName: "cancelFindButton"
                text: qsTr("Cancel")
                onClicked: {
                    root.finder.cancelAdding();
                    root.finished("");
                }
            }
            Button {
                objectName: "addFoundCameraButton"
                text: qsTr("Add Camera")
                highlighted: true
                enabled: addressField.text.trim() !== "" && !root.finder.adding
                onClicked: root.add()
            }
        }
    }
}
