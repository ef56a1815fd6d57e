import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes

// Calibration curves: estimated nits (up) against the hardware percentage (across), each point a dot.
// Beyond its first and last point a curve is drawn flat, as the calibration holds it there.
ColumnLayout {
    id: chart

    // [{name, points: [point(percentage, nits)], colourIndex or color, dashed}]
    property var curves: []
    // {lower, upper}: the nits every available display reaches, shaded; null for none.
    property var commonRange: null
    // Small charts leave out the scale's numbers and the legend.
    property bool compact: false
    property real plotHeight: compact ? 70 : 150

    // One colour per display in list order, darker ones on a light plot and lighter ones on a dark
    // plot: each keeps at least 3:1 against the plot, and against the shaded range.
    readonly property bool darkPlot: palette.base.hslLightness < 0.5
    readonly property var colours: darkPlot ? ["#5aa2f0", "#f0a04a", "#4cc27a", "#ef7fb8", "#b19af0", "#3cc8c8"] : ["#1f6fc5", "#b35c00", "#1e7b3c", "#b0306f", "#7048c0", "#137f7f"]
    readonly property real topNits: scaleTop(largestNits())
    readonly property real nitsStep: scaleStep(largestNits())
    readonly property alias plotArea: plot

    function colourOf(curve) {
        return curve.color !== undefined ? curve.color : colours[(curve.colourIndex || 0) % colours.length];
    }

    // The first earlier curve with the same points, or null: the later one is drawn dashed over it,
    // so that both show.
    function earlierTwin(index) {
        const points = curves[index].points;
        for (let i = 0; i < index; ++i) {
            const other = curves[i].points;
            if (other.length === points.length && other.every((p, k) => p.x === points[k].x && p.y === points[k].y))
                return curves[i];
        }
        return null;
    }

    function largestNits() {
        let largest = commonRange ? commonRange.upper : 0;
        for (const curve of curves) {
            for (const p of curve.points)
                largest = Math.max(largest, p.y);
        }
        return largest;
    }

    // At most five steps of the scale, at round numbers.
    function scaleStep(largest) {
        for (const step of [10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000]) {
            if (step * 5 >= largest)
                return step;
        }
        return Math.pow(10, Math.ceil(Math.log10(largest / 5)));
    }
    function scaleTop(largest) {
        if (!(largest > 0))
            return 100;
        const step = scaleStep(largest);
        return Math.ceil(largest / step) * step;
    }

    function xOf(percentage) {
        return Math.max(0, Math.min(100, percentage)) / 100 * plot.width;
    }
    function yOf(nits) {
        return plot.height - Math.max(0, Math.min(topNits, nits)) / topNits * plot.height;
    }
    function pathOf(points) {
        if (points.length === 0)
            return [];
        const path = [Qt.point(xOf(0), yOf(points[0].y))];
        for (const p of points)
            path.push(Qt.point(xOf(p.x), yOf(p.y)));
        path.push(Qt.point(xOf(100), yOf(points[points.length - 1].y)));
        return path;
    }

    spacing: 4

    FontMetrics {
        id: smallText
        font.pointSize: Qt.application.font.pointSize * 0.75
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 4

        // The nits scale.
        Item {
            visible: !chart.compact
            Layout.preferredWidth: 40
            Layout.preferredHeight: chart.plotHeight

            Repeater {
                model: chart.compact ? 0 : Math.round(chart.topNits / chart.nitsStep) + 1

                Label {
                    required property int index
                    objectName: "scaleLabel"
                    anchors.right: parent.right
                    y: chart.yOf(index * chart.nitsStep) - height / 2
                    text: Number(index * chart.nitsStep).toLocaleString(Qt.locale(), "f", 0)
                    font.pointSize: Qt.application.font.pointSize * 0.75
                    opacity: 0.7
                }
            }
        }

        Rectangle {
            objectName: "plotFrame"
            Layout.fillWidth: true
            Layout.preferredHeight: chart.plotHeight
            color: chart.palette.base
            border.color: chart.palette.mid
            border.width: 1

            Item {
                id: plot

                objectName: "plotArea"
                anchors.fill: parent
                anchors.margins: 1

                Repeater {
                    model: chart.compact ? 0 : Math.round(chart.topNits / chart.nitsStep) + 1

                    Rectangle {
                        required property int index
                        width: plot.width
                        height: 1
                        y: chart.yOf(index * chart.nitsStep)
                        color: chart.palette.mid
                        opacity: 0.35
                    }
                }

                Rectangle {
                    objectName: "commonRange"
                    visible: chart.commonRange !== null && chart.commonRange !== undefined
                    width: plot.width
                    y: visible ? chart.yOf(chart.commonRange.upper) : 0
                    height: visible ? chart.yOf(chart.commonRange.lower) - y : 0
                    color: chart.palette.highlight
                    opacity: 0.18
                }

                Repeater {
                    model: chart.curves

                    Item {
                        id: curve

                        required property var modelData
                        required property int index
                        readonly property bool overTwin: chart.earlierTwin(index) !== null

                        anchors.fill: parent

                        Shape {
                            anchors.fill: parent

                            ShapePath {
                                strokeColor: chart.colourOf(curve.modelData)
                                strokeWidth: 2
                                fillColor: "transparent"
                                strokeStyle: curve.modelData.dashed || curve.overTwin ? ShapePath.DashLine : ShapePath.SolidLine
                                dashPattern: [3, 2]

                                PathPolyline {
                                    path: chart.pathOf(curve.modelData.points)
                                }
                            }
                        }

                        Repeater {
                            model: curve.modelData.points

                            Rectangle {
                                required property point modelData
                                readonly property real size: chart.compact ? 5 : 7
                                objectName: "dot"
                                width: size
                                height: size
                                radius: size / 2
                                x: chart.xOf(modelData.x) - size / 2
                                y: chart.yOf(modelData.y) - size / 2
                                color: chart.colourOf(curve.modelData)
                            }
                        }
                    }
                }
            }
        }
    }

    // The percentage scale, with the nits scale's unit under that scale.
    Item {
        visible: !chart.compact
        Layout.fillWidth: true
        Layout.leftMargin: 44
        implicitHeight: smallText.height

        Label {
            objectName: "nitsUnit"
            x: -44
            width: 40
            horizontalAlignment: Text.AlignRight
            text: qsTr("nits")
            font.pointSize: Qt.application.font.pointSize * 0.75
            opacity: 0.7
        }

        Repeater {
            model: chart.compact ? 0 : 5

            Label {
                required property int index
                objectName: "scaleLabel"
                x: Math.max(0, Math.min(parent.width - width, chart.xOf(index * 25) - width / 2))
                text: (index * 25) + " %"
                font.pointSize: Qt.application.font.pointSize * 0.75
                opacity: 0.7
            }
        }
    }

    Flow {
        visible: !chart.compact
        Layout.fillWidth: true
        Layout.leftMargin: 44
        spacing: 12

        Repeater {
            model: chart.compact ? [] : chart.curves

            Row {
                required property var modelData
                required property int index
                readonly property var twin: chart.earlierTwin(index)
                spacing: 4

                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    anchors.verticalCenter: parent.verticalCenter
                    color: chart.colourOf(parent.modelData)
                }
                Label {
                    objectName: "legendName"
                    // Both names in one pass: a second arg() would also replace a "%2" inside the first name.
                    text: parent.twin ? qsTr("%1 (dashed: same curve as %2)").replace(/%([12])/g, (marker, n) => [parent.modelData.name, parent.twin.name][n - 1]) : parent.modelData.name
                    textFormat: Text.PlainText
                    font.pointSize: Qt.application.font.pointSize * 0.85
                }
            }
        }

        Row {
            visible: chart.commonRange !== null && chart.commonRange !== undefined
            spacing: 4

            Rectangle {
                width: 10
                height: 10
                anchors.verticalCenter: parent.verticalCenter
                color: chart.palette.highlight
                opacity: 0.35
            }
            Label {
                text: qsTr("Nits every display reaches")
                font.pointSize: Qt.application.font.pointSize * 0.85
            }
        }
    }
}
