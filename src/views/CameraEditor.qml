pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tovlane

// The form of one camera. There is no Save button and no validation: every
// keystroke goes to the store; the stream and the keyring get what was typed
// into a URL, the user name or the password once the user is done with the
// field. "Find Sub-stream" is the one thing here that asks the camera; motion
// is asked for only with "Notify me of motion" on.
ScrollView {
    id: root

    required property CameraStore store
    required property StreamController stream
    required property SubstreamFinder substreamFinder
    required property string cameraID
    // The camera's fields as the store has them.
    required property string name
    required property string url
    required property string substream
    required property string username
    required property string onvif
    required property bool notify
    required property bool shownInMenuBar
    // As the store has it when the editor is built, or once the keyring has
    // answered; typing changes it from then on.
    property string password: ""

    readonly property int captionPixelSize: 11
    // The finder serves every editor: it speaks here of this camera only.
    readonly property bool findingSubstream: substreamFinder.busy && substreamFinder.cameraID === cameraID

    // Whether the keyring refused this camera's password, of the ids it refused.
    function isUnstored(ids) {
        return ids.indexOf(cameraID) >= 0;
    }

    Component.onCompleted: password = store.password(cameraID)
    // Choosing another camera ends an edit as leaving the field does.
    Component.onDestruction: {
        if (root.store)
            root.store.finishEditing();
    }

    Connections {
        function onPasswordRead(id) {
            if (id === root.cameraID)
                root.password = root.store.password(id);
        }

        target: root.store
    }

    contentWidth: availableWidth
    padding: 16

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        Frame {
            Layout.fillWidth: true

            GridLayout {
                anchors.fill: parent
                columns: 2
                columnSpacing: 12
                rowSpacing: 6

                Label {
                    text: qsTr("Name")
                }
                TextField {
                    objectName: "nameField"
                    Layout.fillWidth: true
                    text: root.name
                    Accessible.name: qsTr("Name")
                    onTextEdited: root.store.setCameraName(root.cameraID, text)
                }

                Label {
                    text: qsTr("RTSP URL")
                }
                TextField {
                    objectName: "urlField"
                    Layout.fillWidth: true
                    text: root.url
                    placeholderText: "rtsp://192.168.1.20:554/stream1"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhUrlCharacters
                    Accessible.name: qsTr("RTSP URL")
                    onTextEdited: root.store.setCameraURL(root.cameraID, text)
                    // The password goes to a typed host only once the typing is over.
                    onEditingFinished: root.store.finishEditing()
                }

                Item {
                }
                StreamStateLine {
                    Layout.fillWidth: true
                    stream: root.stream
                    streaming: root.shownInMenuBar
                    pixelSize: root.captionPixelSize
                }

                Label {
                    objectName: "substreamLabel"
                    text: qsTr("Sub-stream URL")
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    TextField {
                        objectName: "substreamField"
                        Layout.fillWidth: true
                        text: root.substream
                        placeholderText: qsTr("optional")
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhUrlCharacters
                        Accessible.name: qsTr("Sub-stream URL")
                        Accessible.description: substreamHint.text
                        onTextEdited: root.store.setCameraSubstream(root.cameraID, text)
                        // Like the URL's: the password goes to a typed host only once the typing is over.
                        onEditingFinished: root.store.finishEditing()
                    }
                    // Its room kept while it does not run: the field keeps its width.
                    BusyIndicator {
                        objectName: "substreamBusy"
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        padding: 0
                        running: root.findingSubstream
                    }
                    Button {
                        objectName: "findSubstreamButton"
                        text: qsTr("Find Sub-stream")
                        enabled: !root.findingSubstream
                        Accessible.description: root.findingSubstream ? qsTr("Asking the camera…") : qsTr("Asks the camera over ONVIF for its smaller stream")
                        onClicked: root.substreamFinder.find(root.cameraID)
                    }
                }

                Item {
                }
                Label {
                    id: substreamHint

                    objectName: "substreamHint"
                    Layout.fillWidth: true
                    text: qsTr("a smaller stream for the popover; leave empty to use the URL above")
                    wrapMode: Text.WordWrap
                    font.pixelSize: root.captionPixelSize
                    color: root.palette.placeholderText
                }

                Item {
                    visible: substreamFailure.visible
                }
                Label {
                    id: substreamFailure

                    objectName: "substreamFailure"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.substreamFinder.cameraID === root.cameraID ? root.substreamFinder.failureText : ""
                    wrapMode: Text.WordWrap
                    font.pixelSize: root.captionPixelSize
                }

                Label {
                    text: qsTr("Username")
                }
                TextField {
                    objectName: "usernameField"
                    Layout.fillWidth: true
                    text: root.username
                    placeholderText: qsTr("optional")
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Accessible.name: qsTr("Username")
                    onTextEdited: root.store.setCameraUsername(root.cameraID, text)
                    onEditingFinished: root.store.finishEditing()
                }

                Label {
                    text: qsTr("Password")
                }
                TextField {
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    text: root.password
                    echoMode: TextInput.Password
                    placeholderText: qsTr("optional")
                    Accessible.name: qsTr("Password")
                    onTextEdited: {
                        root.password = text;
                        root.store.typePassword(root.cameraID, text);
                    }
                    onEditingFinished: root.store.finishEditing()
                }

                Item {
                    visible: passwordNote.visible
                }
                Label {
                    id: passwordNote

                    objectName: "passwordNote"
                    Layout.fillWidth: true
                    visible: !root.store.passwordStorageAvailable || root.isUnstored(root.store.unstoredPasswords)
                    text: root.store.passwordStorageAvailable ? qsTr("The keyring did not store the password: it is kept only until Tovlane quits.") : qsTr("No keyring available: the password is kept only until Tovlane quits.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: root.captionPixelSize
                    color: root.palette.placeholderText
                }
            }
        }

        Frame {
            Layout.fillWidth: true

            Switch {
                objectName: "menuBarToggle"
                anchors.fill: parent
                text: qsTr("Show this camera in the menu bar")
                checked: root.shownInMenuBar
                // Only switching on means something: another camera takes the
                // menu bar by being switched on in its own editor.
                onToggled: {
                    if (checked)
                        root.store.selectedCameraID = root.cameraID;
                    else
                        checked = Qt.binding(() => root.shownInMenuBar);
                }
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
                    text: qsTr("ONVIF address")
                }
                TextField {
                    objectName: "onvifField"
                    Layout.fillWidth: true
                    text: root.onvif
                    placeholderText: qsTr("optional")
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhUrlCharacters
                    Accessible.name: qsTr("ONVIF address")
                    Accessible.description: qsTr("The camera's ONVIF device, as 192.168.1.64 or 192.168.1.64:8080")
                    onTextEdited: root.store.setCameraOnvif(root.cameraID, text)
                }

                Item {
                }
                CheckBox {
                    objectName: "notifyToggle"
                    text: qsTr("Notify me of motion")
                    // The camera tells of motion over ONVIF only.
                    enabled: root.onvif.trim() !== ""
                    checked: root.notify
                    onToggled: root.store.setCameraNotify(root.cameraID, checked)
                }
            }
        }

        Label {
            text: qsTr("Common URL formats")
            font.bold: true
        }
        Frame {
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 3

                Repeater {
                    model: [["Hikvision", "rtsp://IP:554/Streaming/Channels/101"], ["Dahua / Amcrest", "rtsp://IP:554/cam/realmonitor?channel=1&subtype=0"], ["Reolink", "rtsp://IP:554/h264Preview_01_main"], ["TP-Link Tapo", "rtsp://IP:554/stream1"], ["UniFi Protect", "rtsp://IP:7447/<stream id>"]]

                    delegate: RowLayout {
                        id: hint

                        required property var modelData

                        spacing: 6

                        // Selectable like the pattern, so either can be copied.
                        TextEdit {
                            objectName: "urlMaker"
                            Layout.preferredWidth: 100
                            Layout.alignment: Qt.AlignBaseline
                            text: hint.modelData[0]
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            selectByKeyboard: true
                            font.pixelSize: root.captionPixelSize
                            color: root.palette.placeholderText
                            selectionColor: root.palette.highlight
                            selectedTextColor: root.palette.highlightedText
                        }
                        TextEdit {
                            objectName: "urlPattern"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignBaseline
                            text: hint.modelData[1]
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            selectByKeyboard: true
                            font.family: "monospace"
                            font.pixelSize: root.captionPixelSize
                            color: root.palette.text
                            selectionColor: root.palette.highlight
                            selectedTextColor: root.palette.highlightedText
                        }
                    }
                }
            }
        }
    }
}
