// A plate with 45-degree chamfers of 1 mm on its top edges and a rib on top near one of them: the
// top face's triangulation runs long slivers from the chamfer's edge to the rib's foot.
union() {
    hull() {
        cube([60, 40, 3]);
        translate([1, 1, 0]) cube([58, 38, 4]);
    }
    translate([8, 4, 4]) cube([44, 3, 8]);
}
