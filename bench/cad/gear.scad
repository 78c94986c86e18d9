// A spur gear of 18 teeth with a bore, its teeth straight-sided polygons.
teeth = 18;
pitch = 12;
linear_extrude(height = 8) difference() {
    union() {
        circle(r = pitch - 1.2, $fn = 72);
        for (i = [0 : teeth - 1])
            rotate(i * 360 / teeth)
                polygon([[pitch - 1.4, -1.3], [pitch + 1.2, -0.6], [pitch + 1.2, 0.6], [pitch - 1.4, 1.3]]);
    }
    circle(r = 3, $fn = 32);
}
